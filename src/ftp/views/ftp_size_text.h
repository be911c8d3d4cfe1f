#pragma once
// The list view's size column: whole kilobytes with thousands separators ("0KB", "1KB", "1,234KB").
#include <QString>

QString FtpSizeText(const QString &sizeText);
