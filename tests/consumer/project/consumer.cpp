// Uses one thing of each installed library and checks the result.
#include <cstdio>

#include "veltra/system/error_code.hpp"

int main() {
    const veltra::system::error_code code(2, veltra::system::system_category());
    if (code.message_text() != "The system cannot find the file specified")
        return 1;
    std::puts("consumer: ok");
    return 0;
}
