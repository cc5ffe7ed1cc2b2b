// A tour of the suite: each library at work in a few lines.
#include "tour.hpp"

int main() {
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
