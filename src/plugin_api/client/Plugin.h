#pragma once

// The base of every plug-in object. A registrar owns its plug-ins and destroys
// them, through this destructor, when the host destroys the registrar.
namespace vidrake::plugin {

class Plugin {
public:
    virtual ~Plugin() = default;
};

}  // namespace vidrake::plugin
