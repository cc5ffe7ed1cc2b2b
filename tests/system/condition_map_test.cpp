/*
 * Checks how system error numbers translate into generic conditions, against a table written out
 * by hand. Each listed number must give its row's condition and also match it, while numbers
 * outside the table must come back unchanged in the system category. A change to the mapping
 * therefore needs the same change in the rows and in the expected total.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "veltra/system/error_code.hpp"

namespace veltra::system {
namespace {

// The list does not own its numbers: they live as long as the row because `rows` is initialised
// directly from braces.
struct row {
    int generic_number;
    std::initializer_list<int> system_numbers;
};

// Every row of the mapping, by the errno name of its generic condition.
const row rows[] = {
    {0, {0}},
    {ENOSYS, {1}},
    {ENOENT, {2, 3}},
    {EMFILE, {4, 10024}},
    {EACCES, {5, 12, 16, 19, 32, 82, 998, 10013}},
    {EINVAL, {6, 123, 131, 267, 10022}},
    {ENOMEM, {8, 14}},
    {ENODEV, {15, 20, 55}},
    {EXDEV, {17}},
    {EAGAIN, {21, 1237}},
    {EIO, {25, 29, 30, 110, 1011, 1012, 1013}},
    {ENOLCK, {33, 212}},
    {ENOSPC, {39, 112}},
    {EEXIST, {80, 183}},
    {ENAMETOOLONG, {111, 10063}},
    {EBUSY, {142, 170, 2401, 2404}},
    {ENOTEMPTY, {145}},
    {ECANCELED, {995}},
    {EINTR, {10004}},
    {EBADF, {10009}},
    {EFAULT, {10014}},
    {EWOULDBLOCK, {10035}},
    {EINPROGRESS, {10036}},
    {EALREADY, {10037}},
    {ENOTSOCK, {10038}},
    {EDESTADDRREQ, {10039}},
    {EMSGSIZE, {10040}},
    {EPROTOTYPE, {10041}},
    {ENOPROTOOPT, {10042}},
    {EPROTONOSUPPORT, {10043}},
    {EOPNOTSUPP, {10045}},
    {EAFNOSUPPORT, {10047}},
    {EADDRINUSE, {10048}},
    {EADDRNOTAVAIL, {10049}},
    {ENETDOWN, {10050}},
    {ENETUNREACH, {10051}},
    {ENETRESET, {10052}},
    {ECONNABORTED, {10053}},
    {ECONNRESET, {10054}},
    {ENOBUFS, {10055}},
    {EISCONN, {10056}},
    {ENOTCONN, {10057}},
    {ETIMEDOUT, {10060}},
    {ECONNREFUSED, {10061}},
    {EHOSTUNREACH, {10065}},
};

TEST(SystemConditionMap, EveryRowMapsToItsGenericCondition) {
    int listed = 0;
    for (const row& r : rows) {
        const condition_code condition(r.generic_number, generic_category());
        for (int n : r.system_numbers) {
            SCOPED_TRACE(n);
            ++listed;
            EXPECT_EQ(system_category().default_condition(n), condition);
            EXPECT_TRUE(system_category().matches_condition(n, condition));
        }
    }
    // Catches a number lost from or added to the table by accident.
    EXPECT_EQ(listed, 75);
}

TEST(SystemConditionMap, UnlistedNumbersKeepTheSystemCategory) {
    // Several of these lie between listed numbers, such as 10044 and 10046 around 10045, so a
    // mapping by ranges would fail here.
    for (int n : {7, 9, 10005, 10044, 10046, 10058, 10062, 10064, 99999, -1}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(system_category().default_condition(n), condition_code(n, system_category()));
    }
}

TEST(SystemConditionMap, SuccessMapsToGenericSuccess) {
    EXPECT_EQ(system_category().default_condition(0), condition_code(0, generic_category()));
}

}  // namespace
}  // namespace veltra::system
