/*
 * Writes the event's name and the listener's error text to the error log.
 */
#include "engine/core/Log.h"
#include "engine/ui/UIEvent.h"

namespace Engine {

void detail::ReportListenerError(std::string_view event, const char* error)
{
    Log::Errorf("Exception in a listener of {}: {}", event, error);
}

} // namespace Engine
