# Options of the two renderers' own code, the timed workload.
#
# 32-bit x86: the Windows ABI promises only a 4-byte-aligned stack, so GCC
# realigns it in every function that keeps a 16-byte vector on the stack,
# the recursive generator included, and loses a register to the frame.
# Within a renderer the stack is kept 16-byte aligned from call to call;
# its entry points realign what a caller hands them
# (force_align_arg_pointer in the sources), so any caller stays safe.
function(bb_renderer_options target)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86|i.86)$"
     AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -mincoming-stack-boundary=4)
  endif()
endfunction()
