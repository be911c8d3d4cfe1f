#pragma once
// The listing site's address, when no "site" setting names another one.
#include <QString>

namespace listingsite {
QString defaultAddress(); // "https://www.lyngsat.com" unless the build says otherwise
}
