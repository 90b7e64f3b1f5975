#pragma once
// File operations that go through the journal and are shared by the jobs that copy files (restructure,
// the library's copy job): a checked copy and the making of folders.
#include <QString>

namespace zeb {

// Copies the file source to target: the bytes go to a unique temporary file beside target, are
// synced and read back to check them against the source, and only then take target's name. An
// existing target is replaced only with replace (and then kept by the journal first); otherwise the
// copy fails with *error "exists". The new file gets the source's permission bits.
bool CopyFileJournalled(const QString& source, const QString& target, bool replace, QString* error = nullptr);

// Makes folder and every missing parent, each reported to the journal first. False with *error set.
bool MakeFoldersJournalled(const QString& folder, QString* error = nullptr);

}  // namespace zeb
