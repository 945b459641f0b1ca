// Makes file permissions bind the calling thread while the object lives, also for the
// superuser: the capabilities that let root pass them (DAC override, DAC read search,
// file owner) are lowered from the thread's effective set and raised again at the end. For
// any other user permissions bind anyway and nothing changes. Tests that need a read-only
// folder to refuse new files use it, so they run (and can fail) under root as well.
#pragma once

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

namespace testsupport {

// For a child process (QProcess::setChildProcessModifier, between fork and exec): the
// superuser's program started next lacks these capabilities, so file permissions (the DAC
// ones) or a device's exclusive mode (CAP_SYS_ADMIN) bind it as they bind any user. For
// any other user nothing changes.
inline void ChildLoses(std::initializer_list<int> caps) {
    if (::geteuid() != 0) return;
    for (int cap : caps) ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
}
inline void ChildLosesFileOverride() {
    ChildLoses({CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER});
}

class PermissionsBind {
  public:
    PermissionsBind() {
        if (::geteuid() != 0) return;
        if (Get(saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &=
            ~(Bit(CAP_DAC_OVERRIDE) | Bit(CAP_DAC_READ_SEARCH) | Bit(CAP_FOWNER));
        lowered_ = Set(lowered) == 0;
        ok_ = lowered_;
    }
    ~PermissionsBind() {
        if (lowered_) Set(saved_);
    }
    PermissionsBind(const PermissionsBind&) = delete;
    PermissionsBind& operator=(const PermissionsBind&) = delete;

    // False when root's capabilities could not be lowered: permissions do not bind then.
    bool ok() const { return ok_; }

  private:
    static unsigned Bit(int cap) { return 1U << cap; }
    static int Get(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return static_cast<int>(::syscall(SYS_capget, &header, data));
    }
    static int Set(__user_cap_data_struct (&data)[2]) {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        return static_cast<int>(::syscall(SYS_capset, &header, data));
    }

    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
    bool ok_ = ::geteuid() != 0;
};

}  // namespace testsupport
