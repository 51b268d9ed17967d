#include "quorvane_testing/file_permissions.hpp"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace quorvane_testing {
namespace {

// The capabilities that let a process past the permission bits: reading, writing and searching anything, and acting
// as the owner of any file.
constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

// The calling thread's capability sets (capset with pid 0 changes only the calling thread).
struct Sets {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

Sets read_sets() {
    Sets sets;
    if (::syscall(SYS_capget, &sets.header, sets.data) != 0) {
        std::perror("capget");
        std::abort();
    }
    return sets;
}

void set_effective(unsigned first_word) {
    Sets sets = read_sets();
    sets.data[0].effective = first_word;
    if (::syscall(SYS_capset, &sets.header, sets.data) != 0) {
        std::perror("capset");
        std::abort();
    }
}

}  // namespace

OwnPermissionsOnly::OwnPermissionsOnly() {
    const unsigned effective = read_sets().data[0].effective;
    dropped_ = effective & kOverrides;
    if (dropped_ != 0) set_effective(effective & ~kOverrides);
}

OwnPermissionsOnly::~OwnPermissionsOnly() {
    if (dropped_ != 0) set_effective(read_sets().data[0].effective | dropped_);
}

}  // namespace quorvane_testing
