// Error codes, categories, conditions, and a system_error caught three ways.
#include <cerrno>
#include <iostream>

#include "tour.hpp"
#include "veltra/system/error_code.hpp"
// Follows system error 5 from its code to its portable condition, then throws one system_error
// three times, catching it as its own type and through two base classes.
void tour_system() {
    using namespace veltra::system;
    std::cout << "\n== error codes and categories (examples/tour_system.cpp)\n";
    error_code code(5, system_category());
    std::cout << code.category().category_name() << " error " << code.number() << ": "
              << code.message_text() << '\n';
    const condition_code portable = system_category().default_condition(code.number());
    // std::boolalpha makes the comparison print as true or false, and stays set on std::cout
    // afterwards.
    std::cout << "maps to the " << portable.category().category_name() << " condition "
              << portable.number() << " (" << generic_category().message_text(portable.number())
              << "), same as EACCES: " << std::boolalpha
              << (portable == condition_code(EACCES, generic_category())) << '\n';

    const system_error error(2, system_category(), "tour::open");
    try {
        // Throwing copies the object, so error can be const and be thrown again below.
        throw error;
    } catch (const system_error& e) {
        std::cout << "caught as system_error: " << e.what() << '\n';
    }
    try {
        throw error;
    } catch (const std::runtime_error& e) {
        std::cout << "caught as runtime_error: " << e.what() << '\n';
    }
    try {
        throw error;
    } catch (const std::exception& e) {
        // Catching by reference avoids slicing, so the virtual what() still answers for the
        // system_error.
        std::cout << "caught as exception: " << e.what() << '\n';
    }
}
