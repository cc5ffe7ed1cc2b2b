// A random number from the kernel's random source, and what a provider that does not exist
// reports.
#include <iostream>

#include "tour.hpp"
#include "veltra/random/random_device.hpp"
#include "veltra/system/error_code.hpp"

void tour_random() {
    std::cout << "\n== random device (examples/tour_random.cpp)\n";
    veltra::random::random_device device;
    std::cout << "a random number from the kernel's source: " << device()
              << "; the device's entropy estimate: " << device.entropy() << '\n';
    try {
        veltra::random::random_device missing("Tour Provider");
    } catch (const veltra::system::system_error& e) {
        std::cout << "asking for the provider \"Tour Provider\", which does not exist, throws: "
                  << e.what() << '\n';
    }
}
