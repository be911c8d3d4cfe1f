#pragma once
// One directory entry of an FTP listing, as parsed, cached and shown.
#include <QString>

struct MFtpFileInfo {
    QString attributes;  // permissions or attribute text as listed (drwxr-xr-x)
    QString date;        // normalized date text (1/5/2009 12:30 AM)
    QString description; // nothing fills it; still stored, cached and sortable
    QString name;
    QString size;        // as listed, as text
    QString linkTarget;  // for a symbolic link the text from "->" to the line's end, "->" included
    QString owner;
    QString group;

    friend bool operator==(const MFtpFileInfo &, const MFtpFileInfo &) = default;
};
