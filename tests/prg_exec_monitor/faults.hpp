// Real processor faults for the tests, each in a function of its own. Each returns 1 if the
// fault did not happen.
#ifndef VELTRA_TESTS_PRG_EXEC_MONITOR_FAULTS_HPP
#define VELTRA_TESTS_PRG_EXEC_MONITOR_FAULTS_HPP

namespace veltra::test {

int write_address_0x10();
int read_address_0();
int divide_integer_by_zero();
int divide_float_by_zero();
int overflow_float();
int underflow_float();
int inexact_float();
int invalid_float();
int denormal_float();
int overflow_x87_stack();
int illegal_instruction();
int privileged_instruction();
int breakpoint();
int single_step();
int misaligned_load();
int overflow_stack();
// Reads a page of a file mapping that lies past the end of the file.
int read_past_end_of_mapped_file();

}  // namespace veltra::test

#endif  // VELTRA_TESTS_PRG_EXEC_MONITOR_FAULTS_HPP
