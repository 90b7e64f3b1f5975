#pragma once
// Addresses from untrusted text (tag values, online data) that the program hands to the system to
// open: web pages and mail only, never a local file or another program's scheme, and a mail address
// with its recipients alone: the headers of its query ("?attach=~/.ssh/id_rsa", "?body=...") would
// have the mail client attach files or fill in a message the user never saw.
#include <QString>
#include <QUrl>

namespace zeb {

// The address to open for text: an http, https or ftp address as written (a bare host name taken
// as http), or "mailto:" with the recipients only (query and fragment dropped). Empty for anything
// else, and for a mail address whose recipients hold "?", "&", "%", "#" or a control character
// after decoding (a header hidden in the address).
QUrl AddressToOpen(const QString& text);

}  // namespace zeb
