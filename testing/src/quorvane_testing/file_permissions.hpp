#pragma once
// File permissions that hold for the test even when it runs as root.
//
// Root passes every permission check through its capabilities, so a file made read-only or unreadable for a test
// would still be written and read. While an `OwnPermissionsOnly` lives, the calling thread acts without the
// capabilities that override file permissions (and ownership checks), so the permission bits decide as they do for
// any user; other threads keep theirs. Without those capabilities (a normal user) it changes nothing.

namespace quorvane_testing {

class OwnPermissionsOnly {
public:
    OwnPermissionsOnly();
    ~OwnPermissionsOnly();
    OwnPermissionsOnly(const OwnPermissionsOnly&) = delete;
    OwnPermissionsOnly& operator=(const OwnPermissionsOnly&) = delete;

private:
    unsigned dropped_ = 0;  // the effective capabilities (of the first 32) given up, taken back at the end
};

}  // namespace quorvane_testing
