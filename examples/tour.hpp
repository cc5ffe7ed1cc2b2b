// The tour: one function per library, each showing that library at work.
#ifndef VELTRA_EXAMPLES_TOUR_HPP
#define VELTRA_EXAMPLES_TOUR_HPP

void tour_system();
void tour_chrono();
void tour_timer();
void tour_container();
void tour_random();
void tour_atomic();
void tour_date_time();
void tour_stacktrace();
void tour_prg_exec_monitor();

#endif  // VELTRA_EXAMPLES_TOUR_HPP
