/* The kernel lookup that usearch asks NumKong for when it is built with
 * USEARCH_USE_NUMKONG: the f32 distances of the vector indexes (angular,
 * squared Euclidean and inner product), chosen at run time among the
 * kernels compiled here that the processor supports. Any other kind or
 * scalar gets no kernel, and usearch keeps its own code for it. This stands
 * in for NumKong's dispatch library of every kernel it has. */

#include <numkong/capabilities.h>
#include <numkong/dot.h>
#include <numkong/spatial.h>

nk_capability_t nk_capabilities(void) { return nk_capabilities_(); }

int nk_configure_thread(nk_capability_t capabilities) { return nk_configure_thread_(capabilities); }

typedef void (*f32_kernel_t)(nk_f32_t const *, nk_f32_t const *, nk_size_t, nk_f64_t *);

typedef struct {
    nk_capability_t capability;
    f32_kernel_t angular, sqeuclidean, dot;
} f32_kernels_t;

/* The widest kernels among those `viable`. */
static f32_kernels_t f32_kernels(nk_capability_t viable) {
#if NK_TARGET_SKYLAKE
    if (viable & nk_cap_skylake_k)
        return (f32_kernels_t){nk_cap_skylake_k, nk_angular_f32_skylake, nk_sqeuclidean_f32_skylake,
                               nk_dot_f32_skylake};
#endif
#if NK_TARGET_HASWELL
    if (viable & nk_cap_haswell_k)
        return (f32_kernels_t){nk_cap_haswell_k, nk_angular_f32_haswell, nk_sqeuclidean_f32_haswell,
                               nk_dot_f32_haswell};
#endif
#if NK_TARGET_NEON
    if (viable & nk_cap_neon_k)
        return (f32_kernels_t){nk_cap_neon_k, nk_angular_f32_neon, nk_sqeuclidean_f32_neon, nk_dot_f32_neon};
#endif
    (void)viable;
    return (f32_kernels_t){nk_cap_serial_k, nk_angular_f32_serial, nk_sqeuclidean_f32_serial, nk_dot_f32_serial};
}

void nk_find_kernel_punned(nk_kernel_kind_t kind, nk_dtype_t dtype, nk_capability_t viable,
                           nk_kernel_punned_t *kernel_output, nk_capability_t *capability_output) {
    const f32_kernels_t kernels = f32_kernels(viable);
    f32_kernel_t kernel = 0;
    if (dtype == nk_f32_k) {
        switch (kind) {
        case nk_kernel_angular_k: kernel = kernels.angular; break;
        case nk_kernel_sqeuclidean_k: kernel = kernels.sqeuclidean; break;
        case nk_kernel_dot_k: kernel = kernels.dot; break;
        default: break;
        }
    }
    *kernel_output = (nk_kernel_punned_t)kernel;
    *capability_output = kernel ? kernels.capability : (nk_capability_t)0;
}
