# Fails unless the page shows the example source verbatim in a C++ code block.
#   cmake -DPAGE=<page.md> -DSOURCE=<example.cpp> -P in_sync.cmake
file(READ ${PAGE} page)
file(READ ${SOURCE} source)
string(FIND "${page}" "```cpp\n${source}```" position)
if(position EQUAL -1)
    message(FATAL_ERROR "${PAGE} does not show ${SOURCE} as it is: copy the source into the page")
endif()
