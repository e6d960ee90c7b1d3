// Placeholder: replaced by the real implementation.
#include "platform/platform.h"

namespace korvex {

}  // namespace korvex
namespace korvex::platform {
std::unique_ptr<IUdpSocket> Create_Udp_Socket(size_t) { return nullptr; }
std::string Resolve_IPv4(const std::string &) { return {}; }
}  // namespace korvex::platform
namespace korvex {

}  // namespace korvex
