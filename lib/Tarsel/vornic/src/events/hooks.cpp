/*
 * Holds the one set of host callbacks. The error group is also copied into the error module, which
 * reads its own copy and not this store.
 */
#include "events/hooks.h"

namespace vornic {

namespace {
HostCallbacks g_callbacks;
}

void install_host_callbacks(const RspRunner& rsp, const RendererHooks& renderer, const AudioHooks& audio,
                            const InputHooks& input, const WindowHooks&, const EventHooks& events,
                            const ErrorHooks& error, const ThreadHooks& threads) {
    g_callbacks = HostCallbacks{rsp, renderer, audio, input, events, error, threads};
    install_error_hooks(error);
}

const HostCallbacks& host_callbacks() { return g_callbacks; }

}  // namespace vornic
