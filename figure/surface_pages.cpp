// Start-up, before main and so before any clock reading: ask the system to
// back figure_surface with large pages where it offers them. The build
// aligns the surface to the large-page size for this.
//
// Nothing of the surface is touched here: it stays zero, and every one of
// its pages is still provided and zeroed by the system on the drawing's
// first write into it, inside the timed interval. Only the page size
// changes, so that a first drawing meets a handful of page faults instead
// of one per 4 KiB page it reaches (about 710 for the figure).

#include "figure/figure.h"
#include "platform/posix/large_pages.h"

namespace {

struct SurfacePages {
    SurfacePages() { advise_large_pages(&figure_surface, sizeof figure_surface); }
};

SurfacePages surface_pages;

}  // namespace
