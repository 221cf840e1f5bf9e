function(tollimerra_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic $<$<NOT:$<BOOL:${TOLLIMERRA_FUZZ}>>:-Werror>
    -Wshadow -Wnon-virtual-dtor -Wold-style-cast -Wcast-align
    -Woverloaded-virtual -Wconversion -Wsign-conversion
    -Wdouble-promotion -Wformat=2 -Wimplicit-fallthrough
    # Designated initializers name only the members they set; the rest keep
    # their defaults on purpose.
    -Wno-missing-field-initializers)
endfunction()
