// The loaded plug-ins' functions as an OpenAPI 3.1 document, so that tools
// that read that format (API browsers, request collections, client
// generators) can use the host's functions.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace qor::host {

class HostCore;

// Built from the plug-ins' API descriptions (describeApiTable): a path item
// per route (path variables as path parameters), an operation per function
// named after it (openApiOperation), its query, header and path arguments as
// parameters and its body argument's type as the request body, the result as the 200 answer
// and the host's error answer {"httpStatus", "message"} as the default.
// Registered structures and enumerations are schemas under components, by
// name; enumerations are strings with their enumerator names.
nlohmann::json describeOpenApi(HostCore& core);

// One function of an API description as an operation: `variables` are its
// route's path variables. The request body is the first argument declared in
// the body, whole, as the plug-in binds it.
nlohmann::json openApiOperation(const std::string& plugin, const nlohmann::json& function,
                                const std::vector<std::string>& variables, const std::string& operationId);

// The JSON schema of one type reference of an API description
// ({"type", "element", "typeName"}), components referred to by name.
nlohmann::json openApiSchema(const nlohmann::json& reference);

}  // namespace qor::host
