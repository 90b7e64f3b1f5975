[playlist]
PlaylistName=ZEBpls 001
File1=song one.mp3
Title1=Artist - Title
Length1=215
file2 = D:\music\two.flac
NumberOfEntries=2
Version=2
