# GoogleTest for the unit tests, defining TEXLOOM_GTEST_MAIN (the library a
# test links for gtest and its main). In this order: the system's package where
# it has a usable one; else a build from the system's googletest sources (Debian
# ships them without libraries), so that every build, cross and sanitized ones
# included, gets a library made with its own flags; else a pinned download.

if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest CONFIG QUIET)
endif()
if(TARGET GTest::gtest_main)
    set(TEXLOOM_GTEST_MAIN GTest::gtest_main)
    message(STATUS "GoogleTest: the system's package (${GTest_DIR})")
    return()
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)

# <prefix>/src/googletest of each of the system's prefixes (/usr and
# /usr/local on Debian), unless GTEST_SOURCE_DIR names the sources.
if(NOT GTEST_SOURCE_DIR)
    foreach(prefix IN LISTS CMAKE_SYSTEM_PREFIX_PATH)
        if(EXISTS "${prefix}/src/googletest/googletest/CMakeLists.txt")
            set(GTEST_SOURCE_DIR "${prefix}/src/googletest/googletest")
            break()
        endif()
    endforeach()
endif()
set(GTEST_SOURCE_DIR "${GTEST_SOURCE_DIR}" CACHE PATH "GoogleTest's sources (the googletest folder)")

if(GTEST_SOURCE_DIR)
    message(STATUS "GoogleTest: built from ${GTEST_SOURCE_DIR}")
    add_subdirectory(${GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
    message(STATUS "GoogleTest: fetched (release 1.14.0)")
    include(FetchContent)
    FetchContent_Declare(googletest
        GIT_REPOSITORY https://github.com/google/googletest.git
        GIT_TAG f8d7d77c06936315286eb55f8de22cd23c188571)  # v1.14.0
    FetchContent_MakeAvailable(googletest)
endif()
# Its code is not ours to hold to our warnings.
foreach(target gtest gtest_main)
    set_target_properties(${target} PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
    target_compile_options(${target} PRIVATE -w)
endforeach()
set(TEXLOOM_GTEST_MAIN gtest_main)
