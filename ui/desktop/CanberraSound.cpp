#include "ui/desktop/CanberraSound.h"

#include <canberra.h>

namespace {

struct ProplistDeleter
{
    void operator()(ca_proplist* list) const { ca_proplist_destroy(list); }
};
using Proplist = std::unique_ptr<ca_proplist, ProplistDeleter>;

// Plays one event of the sound theme. No completion callback is given: it would run on
// libcanberra's own thread, and nothing here needs to know when the sound has ended.
int playEvent(ca_context* context, const char* eventId)
{
    ca_proplist* raw = nullptr;
    if (ca_proplist_create(&raw) != CA_SUCCESS)
        return CA_ERROR_OOM;
    Proplist props(raw);
    ca_proplist_sets(props.get(), CA_PROP_EVENT_ID, eventId);
    ca_proplist_sets(props.get(), CA_PROP_EVENT_DESCRIPTION, "Volume changed");
    // Kept in the server's sample cache, so that quick repeats start at once.
    ca_proplist_sets(props.get(), CA_PROP_CANBERRA_CACHE_CONTROL, "permanent");
    return ca_context_play_full(context, 0, props.get(), nullptr, nullptr);
}

} // namespace

void TCanberraSound::ContextDeleter::operator()(ca_context* context) const
{
    ca_context_destroy(context);
}

TCanberraSound::TCanberraSound() = default;
TCanberraSound::~TCanberraSound() = default;

void TCanberraSound::play()
{
    if (!FContext) {
        ca_context* raw = nullptr;
        if (ca_context_create(&raw) != CA_SUCCESS)
            return;
        FContext.reset(raw);
        ca_context_change_props(raw, CA_PROP_APPLICATION_NAME, "Kelvaro", CA_PROP_APPLICATION_ID,
                                "kelvaro", CA_PROP_APPLICATION_ICON_NAME, "kelvaro", nullptr);
    }
    // The result is not examined beyond choosing the theme's default sound.
    if (playEvent(FContext.get(), kEventId) == CA_ERROR_NOTFOUND)
        playEvent(FContext.get(), kFallbackEventId);
}
