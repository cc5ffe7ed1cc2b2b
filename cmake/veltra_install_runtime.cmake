# Install-time script of a Windows tree (install(CODE) in veltra_install.cmake): installs into
# VELTRA_RUNTIME_DESTINATION the MinGW run-time DLLs that the DLLs of VELTRA_RUNTIME_DLLS import,
# and the ones those import in turn, so that a program copied beside the suite's DLLs runs with
# nothing else. Each imported name is looked up by the compiler (VELTRA_RUNTIME_COMPILER
# -print-file-name), which knows where its toolchain keeps its DLLs; a name it does not know
# (KERNEL32.dll, msvcrt.dll, ...) is the system's. Import tables are read with
# VELTRA_RUNTIME_OBJDUMP.
cmake_policy(VERSION 3.25)
set(pending ${VELTRA_RUNTIME_DLLS})
set(seen "")
set(runtime "")
while(pending)
    list(POP_FRONT pending dll)
    execute_process(COMMAND ${VELTRA_RUNTIME_OBJDUMP} -p ${dll} OUTPUT_VARIABLE table
                    COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "\tDLL Name: [^\n]+" imports "${table}")
    foreach(import IN LISTS imports)
        string(REPLACE "\tDLL Name: " "" name "${import}")
        if(name IN_LIST seen)
            continue()
        endif()
        list(APPEND seen ${name})
        execute_process(COMMAND ${VELTRA_RUNTIME_COMPILER} -print-file-name=${name}
                        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE
                        COMMAND_ERROR_IS_FATAL ANY)
        if(IS_ABSOLUTE "${path}" AND EXISTS "${path}")
            file(REAL_PATH "${path}" path)
            list(APPEND runtime ${path})
            list(APPEND pending ${path})
        endif()
    endforeach()
endwhile()
if(runtime)
    file(INSTALL ${runtime} DESTINATION ${VELTRA_RUNTIME_DESTINATION} TYPE SHARED_LIBRARY)
endif()
