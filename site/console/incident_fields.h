#pragma once
// Incidents and signatures as exports and the API write them: JSON objects and CSV rows, every
// field by the same name.
#include "site/store/store.h"

#include <string>

namespace tarquel::site {

std::string incident_json(const stored_incident& incident);
std::string incident_csv_head();
std::string incident_csv(const stored_incident& incident);
std::string signature_json(const signature_summary& signature);

} // namespace tarquel::site
