# vantor_track_allocs(TARGET): the program counts the engine's allocations through
# tests/file/alloctrack.h, whose wrappers stand in for these entry points.
function(vantor_track_allocs target)
    target_link_options(${target} PRIVATE
        -Wl,--wrap=_Z9VMemAllocj,--wrap=_Z11VMemReallocPvj,--wrap=_Z16VMemAllocAlignedjj
        -Wl,--wrap=_Z13VMemTempAllocj,--wrap=_Z8VMemFreePv,--wrap=_Z15VMemFreeAlignedPv
        -Wl,--wrap=_Z12VMemTempFreePv)
endfunction()
