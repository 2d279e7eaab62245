// For tests of what happens when a thread cannot be started: while the object lives, starting a
// thread fails in this whole process (new threads ask for a stack no address space can hold).
#pragma once

#include <pthread.h>

#include <cstddef>

namespace lumivex::test {

class NoNewThreads {
public:
    NoNewThreads() {
        ::pthread_getattr_default_np(&old_);
        pthread_attr_t huge;
        ::pthread_attr_init(&huge);
        ::pthread_attr_setstacksize(&huge, std::size_t{1} << 46);
        ::pthread_setattr_default_np(&huge);
        ::pthread_attr_destroy(&huge);
    }
    ~NoNewThreads() {
        ::pthread_setattr_default_np(&old_);
        ::pthread_attr_destroy(&old_);
    }
    NoNewThreads(const NoNewThreads&) = delete;
    NoNewThreads& operator=(const NoNewThreads&) = delete;

private:
    pthread_attr_t old_;
};

}  // namespace lumivex::test
