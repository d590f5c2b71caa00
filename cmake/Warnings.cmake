# Warnings are errors in the project's own code; third-party headers come in
# as system includes and are not affected.
function(qv_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion
    -Wnon-virtual-dtor -Wold-style-cast -Wcast-align -Woverloaded-virtual
    -Wnull-dereference -Wdouble-promotion -Wformat=2 -Werror
    # Windows' own COM interfaces have no virtual destructor: their objects
    # end through Release, never through delete on an interface.
    $<$<PLATFORM_ID:Windows>:-Wno-non-virtual-dtor>)
endfunction()
