// The library page's property pages (track, album, artist) as the page drives them.
#include "library/ui/frm_lib.h"

namespace zeb {

void TfrmLIB::ResetPropDisplay() {}

void TfrmLIB::RefreshProps() {}

}  // namespace zeb
