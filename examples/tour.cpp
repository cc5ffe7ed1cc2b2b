// A tour of the suite: each library at work in a few lines.
#include "tour.hpp"

int main() {
    tour_system();
    return 0;
}
