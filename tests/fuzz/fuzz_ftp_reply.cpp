// FTP control replies as the session reads them: any bytes a server sends, cut into reads of the
// sizes the first byte chooses, assembled into lines and replies, and every reply read by the
// rules that take text from it (quoted path, SYST, PASV, the 150 size, the SIZE number).
#include "ftp_text.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype step = 1 + data[0] % 64;
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    ftptext::LineSplitter splitter;
    ftptext::ReplyAssembler assembler;
    for (qsizetype at = 0; at < input.size(); at += step) {
        for (const QString &line : splitter.feed(input.mid(at, step))) {
            if (line.size() > ftptext::LineSplitter::kMaxLine || line.contains(u'\n'))
                std::abort();
            const auto reply = assembler.take(line);
            if (!reply)
                continue;
            if (reply->bannerLines.size() > ftptext::ReplyAssembler::kMaxReplyLines + 1)
                std::abort();
            for (int type = 0; type < 22; ++type)
                ftptext::quotedPath(reply->line, TMFtpServerType(type));
            ftptext::serverTypeFromSyst(reply->line);
            if (const auto pasv = ftptext::parsePasvReply(reply->line)) {
                if (pasv->address.count(u'.') != 3 || pasv->address.size() > 15)
                    std::abort();
            }
            ftptext::sizeFromOpeningReply(reply->line);
            if (ftptext::numberAfterCode(reply->line) < 0)
                std::abort();
            const auto url = ftptext::parseFtpUrl(reply->line, 21);
            if (url.url && url.url->path.size() > 999)
                std::abort();
        }
    }
    return 0;
}
