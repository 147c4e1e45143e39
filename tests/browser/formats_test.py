"""The formats other tools read from the host, checked by those tools:
GET /openapi.json by an OpenAPI validator from npm (tests/openapi, pinned
in its package-lock.json; tests/browser/run installs it with npm ci), and
GET /metrics by Prometheus's promtool. Against the example scenario served
by scripts/serve-example, with both example plug-ins.

    /usr/bin/python3 tests/browser/formats_test.py BUILD_DIR
"""
import json
import os
import re
import subprocess
import sys
import tempfile
import unittest

from workbench import ROOT, ExampleHost, http, metric

VALIDATOR = os.path.join(ROOT, 'tests', 'openapi', 'validate.mjs')
PROMTOOL = '/usr/bin/promtool'

host = None


def setUpModule():
    global host
    host = ExampleHost(BUILD_DIR)


def tearDownModule():
    if host is not None:
        host.stop()


def get_json(path):
    status, _, body = http(host.address, 'GET', path)
    assert status == 200, (path, status, body)
    return json.loads(body)


def validate(document):
    """Runs the validator on a document; returns (exit code, output)."""
    with tempfile.NamedTemporaryFile('w', suffix='.json', delete=False) as f:
        json.dump(document, f)
    try:
        run = subprocess.run(['node', VALIDATOR, f.name], capture_output=True, text=True, timeout=60)
        return run.returncode, run.stdout + run.stderr
    finally:
        os.unlink(f.name)


def openapi_path(uri):
    return re.sub(r'\{[+#]?([^}]*)\}', r'{\1}', uri)


class OpenApiTest(unittest.TestCase):
    def test_the_document_validates_and_holds_every_function(self):
        document = get_json('/openapi.json')
        code, output = validate(document)
        self.assertEqual(code, 0, output)
        self.assertEqual(document['openapi'], '3.1.0')
        api = get_json('/api')
        functions = [(p['name'], f) for p in api['plugins'] for f in p['api']['functions']]
        self.assertGreaterEqual(len(functions), 4)
        for plugin, fn in functions:
            with self.subTest(function=fn['name']):
                operation = document['paths'][openapi_path(fn['uri'])][fn['method'].lower()]
                self.assertEqual(operation['operationId'], fn['name'])
                self.assertEqual(operation['tags'], [plugin])
                parameters = {p['name']: p for p in operation.get('parameters', [])}
                body_arguments = [a for a in fn['arguments'] if a.get('location') == 'body']
                for arg in fn['arguments']:
                    if arg in body_arguments:
                        continue
                    self.assertEqual(parameters[arg['name']]['required'], not arg['optional'])
                # The body goes whole to the first argument declared in it.
                if body_arguments:
                    self.assertEqual(operation['requestBody']['required'], not body_arguments[0]['optional'])
                else:
                    self.assertNotIn('requestBody', operation)
                self.assertEqual(operation['responses']['default']['content']['application/json']['schema'],
                                 {'$ref': '#/components/schemas/HostError'})
        schemas = document['components']['schemas']
        greeting = document['paths']['/qor-greeter/v1/greeting']['get']
        tone = next(p for p in greeting['parameters'] if p['name'] == 'tone')
        self.assertEqual(tone['schema'], {'$ref': '#/components/schemas/QorGreeterGreetingTone'})
        self.assertEqual(sorted(schemas['QorGreeterGreetingTone']['enum']), ['Formal', 'Friendly', 'Plain'])
        inventory = document['paths']['/qor-inventory/v1/inventory']['get']
        self.assertEqual(inventory['responses']['200']['content']['application/json']['schema'],
                         {'type': 'array', 'items': {'$ref': '#/components/schemas/QorInventoryInventoryItem'}})
        item = schemas['QorInventoryInventoryItem']
        self.assertEqual(item['properties']['ownershipType'],
                         {'$ref': '#/components/schemas/QorInventoryItemOwnershipType'})
        self.assertEqual(set(item['required']), {'itemId', 'inventoryType', 'ownershipType'})

    def test_the_validator_refuses_a_broken_document(self):
        document = get_json('/openapi.json')
        document['paths']['/qor-greeter/v1/greeting']['get']['responses']['200']['content'][
            'application/json']['schema'] = {'$ref': '#/components/schemas/Missing'}
        code, output = validate(document)
        self.assertNotEqual(code, 0, output)


class MetricsTest(unittest.TestCase):
    def scrape(self):
        status, headers, text = http(host.address, 'GET', '/metrics')
        self.assertEqual(status, 200)
        self.assertTrue(headers['Content-Type'].startswith('text/plain; version=0.0.4'))
        return text

    def test_promtool_accepts_the_metrics_and_the_counters_move_with_calls(self):
        self.assertTrue(os.access(PROMTOOL, os.X_OK), 'promtool is missing (scripts/setup test installs prometheus)')
        labels = '{plugin="qor-greeter",function="GetQorGreeterV1Greeting"'
        ok = 'qor_host_function_calls_total' + labels + ',status="200"}'
        failed = 'qor_host_function_calls_total' + labels + ',status="400"}'
        count = 'qor_host_function_duration_seconds_count' + labels + '}'
        greeted = 'qor_host_events_published_total{source="qor-greeter"}'
        before = self.scrape()
        for _ in range(3):
            self.assertEqual(http(host.address, 'GET', '/qor-greeter/v1/greeting?name=Ada&tone=Plain')[0], 200)
        self.assertEqual(http(host.address, 'GET', '/qor-greeter/v1/greeting?tone=Plain')[0], 400)
        after = self.scrape()
        check = subprocess.run([PROMTOOL, 'check', 'metrics'], input=after, capture_output=True, text=True,
                               timeout=60)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, ''))
        for series, moved in ((ok, 3), (failed, 1), (count, 4), (greeted, 3)):
            self.assertEqual((metric(after, series) or 0) - (metric(before, series) or 0), moved, series)
        run = get_json('/api')['host']['run']
        self.assertEqual(metric(after, 'qor_host_info{run="%s"}' % run), 1)
        self.assertGreater(metric(after, 'qor_host_uptime_seconds'), 0)
        for plugin in ('qor-inventory', 'qor-greeter'):
            allocated = metric(after, 'qor_plugin_memory_allocated_bytes_total{plugin="%s"}' % plugin)
            peak = metric(after, 'qor_plugin_memory_peak_bytes{plugin="%s"}' % plugin)
            self.assertGreater(allocated, 0, plugin)
            self.assertGreaterEqual(allocated, peak, plugin)


if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit('usage: formats_test.py BUILD_DIR')
    BUILD_DIR = sys.argv.pop(1)
    result = unittest.main(verbosity=2, exit=False).result
    failed = len(result.failures) + len(result.errors)
    print('formats: %d passed, %d failed' % (max(result.testsRun - failed, 0), failed))
    sys.exit(1 if failed or not result.wasSuccessful() else 0)
