#include "privileges.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace vimbo {

namespace {

// glibc wraps neither call; libcap would be a library for two system calls.
struct Capabilities
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

} // namespace

bool holdsCapabilities()
{
    Capabilities caps;
    if (::syscall(SYS_capget, &caps.header, caps.data) != 0)
        return false;
    for (const __user_cap_data_struct& d : caps.data) {
        if (d.permitted != 0 || d.effective != 0)
            return true;
    }
    return false;
}

bool dropCapabilities()
{
    Capabilities none; // lowering is always allowed
    return ::syscall(SYS_capset, &none.header, none.data) == 0;
}

} // namespace vimbo
