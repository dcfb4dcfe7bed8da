#include "platform/os.h"

namespace platform {
namespace {
Os* g_override = nullptr;
}

Os& os() { return g_override != nullptr ? *g_override : native_os(); }

void set_os(Os* replacement) { g_override = replacement; }

}  // namespace platform
