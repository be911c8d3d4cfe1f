// satellites.xml checked as the receiver reads it: the file may come from anyone (the receiver, an editor).
#include "satellites_check.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    const satcheck::Result r = satcheck::check(bytes);
    // The counts add up, and a result without problems loses nothing.
    if (r.problems.size() > r.problemCount || r.transpondersKept < 0 || r.transpondersLost < 0
        || (r.ok() && r.losesData()) || r.satellites < 0)
        std::abort();
    for (const satcheck::Problem &p : r.problems)
        if (satcheck::problemLine(p).isEmpty())
            std::abort();
    return 0;
}
