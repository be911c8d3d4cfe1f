/*
 * Gives the address defined by the build when there is one, else the built-in one.
 */
#include "listing_site.h"

namespace listingsite {
QString defaultAddress()
{
#ifdef SARVENTO_LISTING_SITE
    return QStringLiteral(SARVENTO_LISTING_SITE);
#else
    return QStringLiteral("https://www.lyngsat.com");
#endif
}
} // namespace listingsite
