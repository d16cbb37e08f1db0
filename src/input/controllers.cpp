/*
 * Keeps SDL controllers in port slots, with every access under one mutex. Device indexes are used
 * only for opening; later lookups go by joystick instance id.
 */
#include "input/input.h"

namespace fh {

ControllerSlots& controller_slots = *new ControllerSlots;

int ControllerSlots::add(int device_index) {
    std::lock_guard lock(m_mutex);
    for (int port = 0; port < console_ports; ++port) {
        if (m_slots[port] != nullptr) continue;
        SDL_GameController* controller = SDL_GameControllerOpen(device_index);
        // A failed open ends the search, leaving the port empty for the next call.
        if (controller == nullptr) return -1;
        m_slots[port] = controller;
        return port;
    }
    return -1;
}

void ControllerSlots::remove(SDL_JoystickID instance) {
    std::lock_guard lock(m_mutex);
    // The loop goes on after a match: SDL counts repeated opens of one device, so each slot
    // holding it needs its own close.
    for (SDL_GameController*& controller : m_slots) {
        if (controller == nullptr) continue;
        if (SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller)) != instance) continue;
        SDL_GameControllerClose(controller);
        controller = nullptr;
    }
}

void ControllerSlots::close_all() {
    std::lock_guard lock(m_mutex);
    for (SDL_GameController*& controller : m_slots) {
        if (controller != nullptr) SDL_GameControllerClose(controller);
        controller = nullptr;
    }
}

SDL_JoystickID ControllerSlots::instance_in(int port) {
    return with_port(port, [](SDL_GameController* c) {
        return c != nullptr ? SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) : SDL_JoystickID{-1};
    });
}

}  // namespace fh
