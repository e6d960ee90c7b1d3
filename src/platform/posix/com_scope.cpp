// posix: no component model; the XML documents are plain objects.
#include "platform/platform.h"

namespace korvex::platform {

ComScope::ComScope() { (void)initialised_; }
ComScope::~ComScope() = default;

}  // namespace korvex::platform
