/*
 * Builds an OpenAPI 3.1 document as JSON from the API description (describeApiTable) of every
 * plug-in the core has loaded. describeOpenApi walks the plug-ins in order: each registered type
 * becomes a component schema through typeSchema, and each function's URI template is rewritten by
 * openApiPath before openApiOperation builds one operation per method. openApiSchema turns a type
 * reference into a schema, refers to structures and enumerations by component name and falls back
 * on scalarSchema for the rest; typeSchema and openApiOperation both use it for fields, arguments
 * and results. The only shared state is the set of operation ids inside one describeOpenApi call,
 * which keeps ids unique across all plug-ins.
 */
#include "host/OpenApiDocument.h"

#include <set>
#include <string>
#include <string_view>

#include "host/ApiDescription.h"
#include "host/HostCore.h"

namespace qor::host {
namespace {

using nlohmann::json;

// The HostError component that describeOpenApi registers; every operation's default answer refers
// to it.
constexpr const char* kErrorSchema = "#/components/schemas/HostError";

// The name goes in as it stands, so it must match the key describeOpenApi used under
// components.schemas, which is the type's own name.
std::string componentRef(const std::string& name) { return "#/components/schemas/" + name; }

// A schema of a scalar or container type name (the "type" or "element" of a
// reference); structures and enumerations need their name and go through
// openApiSchema.
json scalarSchema(std::string_view type) {
  if (type == "string") return {{"type", "string"}};
  if (type == "bool") return {{"type", "boolean"}};
  if (type == "float" || type == "double") return {{"type", "number"}};
  // A prefix test, so "int8", "int16", "int32" and "int64" all match; only "int64" gets format
  // int64, so "int16" is listed as int32.
  if (type.rfind("int", 0) == 0) {
    return {{"type", "integer"}, {"format", type == "int64" ? "int64" : "int32"}};
  }
  // "uint32" gives minimum 0 and format int32, "uint64" gives minimum 0 and format int64.
  if (type.rfind("uint", 0) == 0) {
    return {{"type", "integer"}, {"minimum", 0}, {"format", type == "uint64" ? "int64" : "int32"}};
  }
  if (type == "null" || type == "void" || type == "none") return {{"type", "null"}};
  // Only the container here; openApiSchema adds items or additionalProperties from the reference's
  // element.
  if (type == "vector") return {{"type", "array"}};
  if (type == "map") return {{"type", "object"}};
  return json::object();  // "object" and anything unknown: any JSON value
}

// OpenAPI path templates know only {name}: reserved and fragment expansions
// ({+name}, {#name}) become plain variables.
std::string openApiPath(const std::string& uri, std::vector<std::string>& variables) {
  // Example: "/a/{+rest}/b/{#frag}" gives "/a/{rest}/b/{frag}" and adds rest and frag to
  // `variables`; an unclosed "{" copies the rest of the text verbatim and records no variable.
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] != '{') {
      path += uri[i];
      continue;
    }
    const std::size_t end = uri.find('}', i);
    if (end == std::string::npos) {
      path += uri.substr(i);
      break;
    }
    std::string name = uri.substr(i + 1, end - i - 1);
    if (!name.empty() && (name[0] == '+' || name[0] == '#')) name.erase(0, 1);
    variables.push_back(name);
    path += "{" + name + "}";
    // Jumps to the closing brace; the loop's ++i then moves past it.
    i = end;
  }
  return path;
}

// A component schema for one registered type: an entry with "enumerators" becomes a string
// enumeration of their names, any other an object whose properties come from its "fields".
json typeSchema(const json& type) {
  json schema;
  if (type.contains("enumerators")) {
    json names = json::array();
    for (const json& e : type["enumerators"]) names.push_back(e.value("name", ""));
    schema = {{"type", "string"}, {"enum", names}};
  } else {
    schema = {{"type", "object"}, {"properties", json::object()}};
    json required = json::array();
    for (const json& field : type.value("fields", json::array())) {
      json property = openApiSchema(field);
      const std::string description = field.value("description", "");
      // A property that is a $ref is left bare, so it stays a plain reference to its component
      // without a description beside it.
      if (!description.empty() && !property.contains("$ref")) property["description"] = description;
      schema["properties"][field.value("name", "")] = std::move(property);
      // Fields lacking "optional": true are required; the required list is left out when none are.
      if (!field.value("optional", false)) required.push_back(field.value("name", ""));
    }
    if (!required.empty()) schema["required"] = std::move(required);
  }
  const std::string description = type.value("description", "");
  if (!description.empty()) schema["description"] = description;
  return schema;
}

}  // namespace

json openApiOperation(const std::string& plugin, const json& fn, const std::vector<std::string>& variables,
                      const std::string& operationId) {
  // The plug-in's short name is the tag, matching the tag entry describeOpenApi adds for each
  // plug-in.
  json op = {{"operationId", operationId}, {"tags", {plugin}}};
  const std::string description = fn.value("description", "");
  const std::string help = fn.value("help", "");
  // The summary falls back on the function's name when it has no description; "help" becomes the
  // long description.
  op["summary"] = description.empty() ? fn.value("name", "") : description;
  if (!help.empty()) op["description"] = help;
  json parameters = json::array();
  // Each template variable is a required string path parameter, whatever type its argument
  // declares.
  for (const std::string& name : variables)
    parameters.push_back({{"name", name}, {"in", "path"}, {"required", true}, {"schema", {{"type", "string"}}}});
  // The body goes whole to the first argument declared in the body; no other
  // argument reads it.
  json body;
  bool bodyRequired = false;
  std::string bodyText;
  for (const json& arg : fn.value("arguments", json::array())) {
    const std::string name = arg.value("name", "");
    // A missing location reads as "any", which takes the query branch below.
    const std::string location = arg.value("location", "any");
    const bool optional = arg.value("optional", false);
    json schema = openApiSchema(arg);
    std::string text = arg.value("description", "");
    if (location == "body") {
      // Only the first body argument becomes the request body; any later body argument is skipped
      // and not listed as a parameter either.
      if (body.is_null()) {
        body = std::move(schema);
        bodyRequired = !optional;
        bodyText = text;
      }
      continue;
    }
    // A path argument that the template does not name falls through and is listed as a query
    // parameter.
    if (location == "path") {
      bool declared = false;
      for (const std::string& variable : variables) declared = declared || variable == name;
      if (declared) continue;  // already listed from the template
    }
    if (arg.value("type", "") == "vector") {
      if (!text.empty()) text += " ";
      // Example: a vector argument "ids" gets "In a query, the elements as ids.0=…&ids.1=…, or a
      // JSON array." after its own description.
      text += "In a query, the elements as " + name + ".0=…&" + name + ".1=…, or a JSON array.";
    }
    json parameter = {{"name", name},
                      {"in", location == "header" ? "header" : "query"},
                      {"required", !optional},
                      {"schema", std::move(schema)}};
    if (!text.empty()) parameter["description"] = text;
    parameters.push_back(std::move(parameter));
  }
  if (!parameters.empty()) op["parameters"] = std::move(parameters);
  if (!body.is_null()) {
    op["requestBody"] = {{"required", bodyRequired},
                         {"content", {{"application/json", {{"schema", std::move(body)}}}}}};
    if (!bodyText.empty()) op["requestBody"]["description"] = bodyText;
  }
  // Without "returns" the 200 answer's schema is empty, which allows any JSON value.
  json result = fn.contains("returns") ? openApiSchema(fn["returns"]) : json::object();
  op["responses"] = {
      {"200", {{"description", "The function's value."},
               {"content", {{"application/json", {{"schema", std::move(result)}}}}}}},
      {"default", {{"description", "The function failed: its status and message."},
                   {"content", {{"application/json", {{"schema", {{"$ref", kErrorSchema}}}}}}}}}};
  return op;
}


// The typeName names the structure or enumeration itself, or a container's element when that is a
// structure or enumeration; an empty typeName gives an empty schema.
json openApiSchema(const json& reference) {
  const std::string type = reference.value("type", "");
  const std::string typeName = reference.value("typeName", "");
  if (type == "struct" || type == "enum")
    return typeName.empty() ? json::object() : json{{"$ref", componentRef(typeName)}};
  json schema = scalarSchema(type);
  // Example: {"type":"vector","element":"struct","typeName":"Point"} gives
  // {"type":"array","items":{"$ref":"#/components/schemas/Point"}}; a map of "uint32" gives an
  // object whose additionalProperties are a non-negative int32 integer.
  if (type == "vector" || type == "map") {
    const std::string element = reference.value("element", "");
    json inner = (element == "struct" || element == "enum")
                     ? (typeName.empty() ? json::object() : json{{"$ref", componentRef(typeName)}})
                     : scalarSchema(element);
    schema[type == "vector" ? "items" : "additionalProperties"] = std::move(inner);
  }
  return schema;
}

json describeOpenApi(HostCore& core) {
  const HostOptions& options = core.options();
  json paths = json::object();
  // HostError is entered before any plug-in type, and the check at registration skips names
  // already present, so a plug-in type of that name, or one already registered by an earlier
  // plug-in, is not added again.
  json schemas = {{"HostError",
                   {{"type", "object"},
                    {"description", "Every error the host answers, a function's failure included."},
                    {"properties", {{"httpStatus", {{"type", "integer"}}}, {"message", {{"type", "string"}}}}},
                    {"required", {"httpStatus", "message"}}}}};
  json tags = json::array();
  std::set<std::string> operationIds;
  for (const auto& plugin : core.plugins()) {
    const json api = describeApiTable(plugin->apiTable);
    tags.push_back({{"name", plugin->shortName}, {"description", "Functions of the plug-in " + plugin->path}});
    for (const json& type : api["types"]) {
      const std::string name = type.value("name", "");
      if (!name.empty() && !schemas.contains(name)) schemas[name] = typeSchema(type);
    }
    for (const json& fn : api["functions"]) {
      std::vector<std::string> variables;
      // Functions on the same URI share one path item; a later function with the same path and
      // method overwrites the earlier operation.
      const std::string path = openApiPath(fn.value("uri", ""), variables);
      std::string method = fn.value("method", "");
      // The method is lowercased, as OpenAPI path items name them, so "GET" becomes "get".
      for (char& c : method) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      // A function that takes any method is listed under the usual ones.
      const std::vector<std::string> methods =
          method.empty() ? std::vector<std::string>{"get", "post", "put", "patch", "delete"}
                         : std::vector<std::string>{method};
      for (const std::string& m : methods) {
        // A method outside this list, such as "connect", gets no operation at all.
        if (m != "get" && m != "put" && m != "post" && m != "delete" && m != "options" && m != "head" &&
            m != "patch" && m != "trace")
          continue;  // OpenAPI names no other method
        std::string id = fn.value("name", "");
        // A repeated name gets the method appended: a function taking any method is listed as
        // "echo" under get, then "echo_post", "echo_put", "echo_patch" and "echo_delete".
        if (!operationIds.insert(id).second) {
          id += "_" + m;
          operationIds.insert(id);
        }
        paths[path][m] = openApiOperation(plugin->shortName, fn, variables, id);
      }
    }
  }
  // The info version is the host's major.minor.patch from its options; the server URL "/" makes
  // every path relative to the host that served the document.
  return {{"openapi", "3.1.0"},
          {"info", {{"title", "qor host: functions of the loaded plug-ins"},
                    {"version", std::to_string(options.major) + "." + std::to_string(options.minor) + "." +
                                    std::to_string(options.patch)},
                    {"description", "Every function of every plug-in this host has loaded. A function's "
                                    "failure answers {\"httpStatus\", \"message\"} with its status."}}},
          {"servers", {{{"url", "/"}}}},
          {"tags", std::move(tags)},
          {"paths", std::move(paths)},
          {"components", {{"schemas", std::move(schemas)}}}};
}

}  // namespace qor::host
