#include <libserialport.h>

#include "net/serial_port.hpp"

namespace net {

std::vector<std::string> serial_port_names() {
    std::vector<std::string> names;
    sp_port** ports = nullptr;
    if (sp_list_ports(&ports) != SP_OK) return names;
    for (sp_port** p = ports; *p; ++p) names.emplace_back(sp_get_port_name(*p));
    sp_free_port_list(ports);
    return names;
}

}  // namespace net
