#include "core/store/dataEvents.h"

DataEvents& DataEvents::instance() {
    static DataEvents* events = new DataEvents;  // outlives every page
    return *events;
}
