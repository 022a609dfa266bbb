// Host test support for the console: a fake-UART fixture, the halt made observable,
// and memory below 4 GiB for the strings that %s takes as 32-bit words.
#pragma once

#include <sys/mman.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "console.h"
#include "console_cases.h"
#include "console_halt.h"
#include "host/fake_uart.h"

// Cases shown by their format (or chunk) in test names' failure output.
namespace console_cases {
inline void PrintTo(const print_case& one, std::ostream* out) {
    *out << "lp_Print \"" << ::testing::PrintToString(std::string(one.format)) << "\"";
}
inline void PrintTo(const write_case& one, std::ostream* out) {
    *out << "console_write of " << one.length << " bytes";
}
}  // namespace console_cases

namespace console_test {

// Thrown by the halt hook: the console reached its endless loop.
struct halted {};

// Strings copied into an arena mapped below 4 GiB, so that their addresses fit the
// 32-bit argument words.
class low_memory {
public:
    low_memory() {
        void* mapping = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS | MAP_32BIT, -1, 0);
        if (mapping == MAP_FAILED) {
            throw std::runtime_error("mmap below 4 GiB failed");
        }
        base_ = static_cast<char*>(mapping);
    }
    ~low_memory() { munmap(base_, size_); }
    low_memory(const low_memory&) = delete;
    low_memory& operator=(const low_memory&) = delete;

    const char* place(const char* string) {
        const size_t length = std::strlen(string) + 1;
        if (used_ + length > size_) {
            throw std::runtime_error("low memory arena full");
        }
        char* copy = base_ + used_;
        std::memcpy(copy, string, length);
        used_ += length;
        return copy;
    }

    // For console_cases::run_print_case and friends.
    auto placer() {
        return [this](const char* string) { return place(string); };
    }

private:
    static constexpr size_t size_ = 1 << 20;
    char* base_ = nullptr;
    size_t used_ = 0;
};

// Fresh fake UART (ready at once) and a halt that throws `halted`, per test.
class console_fixture : public ::testing::Test {
protected:
    void SetUp() override {
        fake_uart::reset();
        console_halt_hook = [] { throw halted{}; };
    }
    void TearDown() override { console_halt_hook = nullptr; }

    low_memory strings;
};

inline std::string bytes(const char* data, size_t length) {
    return std::string(data, length);
}

}  // namespace console_test
