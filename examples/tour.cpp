// A tour of the suite: each library at work in a few lines.
#include <iostream>

#include "tour.hpp"

int main() {
    std::cout << "A tour of veltra: one section per library, each from the source file named in "
                 "its title.\n";
    tour_system();
    tour_chrono();
    tour_timer();
    tour_container();
    tour_random();
    tour_atomic();
    tour_date_time();
    tour_stacktrace();
    tour_prg_exec_monitor();
    return 0;
}
