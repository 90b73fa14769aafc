// The engine's own instance of one of its binary interfaces. Those interfaces' destructors are
// protected and not virtual (the operation tables hosts call hold exactly their entries, with no
// destructor among them), so nothing deletes one through its interface; whoever holds one by value
// holds it as this final class, the only one that can destroy it.
#pragma once

namespace kp {

template <class Interface>
class Held final : public Interface {
  public:
    using Interface::Interface;
};

}  // namespace kp
