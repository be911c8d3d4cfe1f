// Telnet bytes from the receiver: the protocol filter and the output pane's line assembly. The input
// is cut into reads at every byte 0x0A 0x0B pair, as a server may split its bytes anywhere.
#include "output_assembly.h"
#include "telnet_filter.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    telnet::Filter filter;
    QStringList lines;
    qsizetype start = 0;
    while (start <= input.size()) {
        qsizetype cut = input.indexOf("\x0a\x0b", start);
        if (cut < 0)
            cut = input.size();
        const telnet::Filter::Result r = filter.feed(QByteArrayView(input).sliced(start, cut - start));
        if (r.text.size() > cut - start)
            std::abort(); // the filter only ever takes bytes out
        output::append(lines, r.text, 50);
        if (lines.size() > 50)
            std::abort();
        start = cut + 2;
    }
    return 0;
}
