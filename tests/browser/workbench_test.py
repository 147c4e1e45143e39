"""The host's workbench page in headless Chromium, against the example
scenario served by scripts/serve-example: the page is read and driven the way
a person would, and every wait is for something the page shows.

    /usr/bin/python3 tests/browser/workbench_test.py BUILD_DIR

The tests run in order and share one host: later ones see what earlier ones
changed (the notified emote, the switched-off service last).
"""
import json
import os
import sys
import time
import unittest

from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from workbench import (ExampleHost, css, css_all, http, metric, put_burst, replace_text, start_browser,
                       stop_browser, wait_for)

INVENTORY = 'GetQorInventoryV1Inventory'
GREETING = 'GetQorGreeterV1Greeting'
EMOTE_EVENT = 'OnJsonApiEvent_qor-inventory_v1_inventory'
MAX_EVENTS = 500  # the page's MAX_EVENTS

host = None
driver = None
profile = None


def setUpModule():
    global host, driver, profile
    host = ExampleHost(BUILD_DIR)
    try:
        driver, profile = start_browser()
        driver.get(host.url + '/')
        wait_for(driver, lambda d: d.find_element(By.TAG_NAME, 'body').get_attribute('data-ready') == 'true',
                 message='the page did not load')
    except BaseException:
        # unittest skips tearDownModule when this fails.
        tearDownModule()
        raise


def tearDownModule():
    global host, driver
    if driver is not None:
        stop_browser(driver, profile)
        driver = None
    if host is not None:
        host.stop()
        host = None


def show(view):
    css(driver, '#main-tabs a[data-view="%s"]' % view).click()
    wait_for(driver, lambda d: css(d, '#view-' + view).is_displayed())


def show_dock(name):
    css(driver, '#dock-tabs a[data-dock="%s"]' % name).click()


def function_card(name):
    show('functions')
    card = css(driver, '[data-function="%s"]' % name)
    if card.get_attribute('open') is None:
        css(card, 'summary').click()
    return card


def answer_after(box, previous_count):
    """Waits for the answer box's next answer; returns (state, status, body text)."""
    wait_for(driver, lambda d: int(box.get_attribute('data-count')) > previous_count,
             message='no answer arrived')
    body = css_all(box, '.answer-body')
    return (box.get_attribute('data-state'), int(box.get_attribute('data-status')),
            body[0].text if body else '')


def call(card, query=None, arguments=None):
    """Fills the card's form and sends it; returns (state, status, body text)."""
    if arguments is not None:
        for name, text in arguments.items():
            replace_text(css(card, '[data-arg="%s"]' % name), text)
    if query is not None:
        replace_text(css(card, 'input.query'), query)
    box = css(card, '.answer')
    count = int(box.get_attribute('data-count'))
    css(card, 'button.send').click()
    return answer_after(box, count)


def item_ids(body_text):
    return sorted(item['itemId'] for item in json.loads(body_text))


def run_scene(name):
    show('resources')
    scene = css(driver, '[data-scene="%s"]' % name)
    outcome = css(scene, '.outcome')
    count = int(outcome.get_attribute('data-count'))
    css(scene, 'button.scene-run').click()
    wait_for(driver, lambda d: int(outcome.get_attribute('data-count')) > count)
    return outcome


class WorkbenchTest(unittest.TestCase):
    def test_1_lists_the_three_functions_and_links_their_types(self):
        show('functions')
        routes = {card.get_attribute('data-function'): css(card, '.route').text
                  for card in css_all(driver, '[data-plugin="qor-inventory"] [data-function]')}
        self.assertEqual(routes, {
            'GetQorInventoryV1Inventory': '/qor-inventory/v1/inventory',
            'GetQorInventoryV1SignedInventory': '/qor-inventory/v1/signedInventory',
            'GetQorInventoryV1InventoryEmotes': '/qor-inventory/v1/inventory/emotes',
        })
        card = function_card(INVENTORY)
        self.assertIn('vector<string>', css(card, 'table.args').text)
        # The result's element type links to its description.
        css(card, 'dl.facts a.type-link').click()
        wait_for(driver, lambda d: css(d, '#view-types').is_displayed())
        item = css(driver, '#type-QorInventoryInventoryItem')
        self.assertIn('ownershipType', item.text)
        self.assertIn(INVENTORY, css(item, '.used-by').text)

    def test_2_calls_the_inventory_for_emote_and_gear(self):
        card = function_card(INVENTORY)
        replace_text(css(card, '[data-arg="inventoryTypes"]'), 'EMOTE, GEAR')
        # The argument syntax is filled in for the user.
        self.assertEqual(css(card, 'input.query').get_attribute('value'),
                         'inventoryTypes.0=EMOTE&inventoryTypes.1=GEAR')
        state, status, body = call(card)
        self.assertEqual((state, status), ('ok', 200), body)
        self.assertEqual(item_ids(body), [1, 2, 3101])
        self.assertIn("curl -s '%s/qor-inventory/v1/inventory?inventoryTypes.0=EMOTE&inventoryTypes.1=GEAR'"
                      % host.url, css(card, '.answer .curl').text)

    def test_3_an_entitlement_notification_reaches_the_stream_and_the_next_call(self):
        show_dock('events')
        event_filter = css(driver, '#event-filter')
        replace_text(event_filter, EMOTE_EVENT)
        outcome = run_scene('Push an entitlement notification')
        self.assertEqual(outcome.get_attribute('data-state'), 'done', outcome.text)
        self.assertIn('201 Create', outcome.text)

        def emote_event(d):
            rows = css_all(d, '#event-list li.event')
            return rows and all(r.get_attribute('data-name').startswith('OnJsonApiEvent_qor-inventory')
                                for r in rows) and rows[0]
        row = wait_for(driver, emote_event, message='the emote event did not arrive')
        self.assertEqual(row.get_attribute('data-name'), EMOTE_EVENT)
        row.click()  # shows the whole event
        detail = json.loads(css(row, '.detail pre').text)
        self.assertEqual(detail['source'], 'qor-inventory')
        self.assertEqual(detail['payload']['uri'], '/qor-inventory/v1/inventory/emotes')
        self.assertIn({'inventoryType': 'EMOTE', 'itemId': 7002, 'ownershipType': 'OWNED'},
                      detail['payload']['data'])
        replace_text(event_filter, '')

        # The plug-in's log line arrives live.
        show_dock('log')
        wait_for(driver, lambda d: any('Received VMS message for /store/v1/entitlements' in r.text
                                       for r in css_all(d, '#log-list li')),
                 message='the log line did not arrive')
        show_dock('events')

        state, status, body = call(function_card(INVENTORY), arguments={'inventoryTypes': 'EMOTE'})
        self.assertEqual((state, status), ('ok', 200), body)
        self.assertEqual(item_ids(body), [1, 2, 7002])

    def test_4_an_invalid_argument_shows_the_error_and_its_status(self):
        card = function_card(INVENTORY)
        state, status, _ = call(card, query='inventoryTypes=GEAR')
        self.assertEqual((state, status), ('error', 400))
        self.assertEqual(css(card, '.answer .status').text, '400 Bad Request')
        self.assertEqual(css(card, '.answer .answer-message').text,
                         "Couldn't assign value to 'inventoryTypes' of type vector because the input not a collection.")
        state, status, _ = call(card, query='bogus=1')
        self.assertEqual((state, status), ('error', 400))
        self.assertEqual(css(card, '.answer .answer-message').text,
                         "Unknown argument 'bogus' for 'GetQorInventoryV1Inventory'.")

    def test_5_a_resource_nested_too_deeply_shows_the_host_message(self):
        show('resources')
        form = css(driver, '#resource-new')
        css(form, '[name=uri]').send_keys('/workbench/deep')
        driver.execute_script('arguments[0].value = "[".repeat(5000) + "]".repeat(5000)',
                              css(form, '[name=value]'))
        outcome = css(form, '.outcome')
        css(form, 'button[type=submit]').click()
        wait_for(driver, lambda d: int(outcome.get_attribute('data-count')) > 0)
        self.assertEqual(outcome.get_attribute('data-status'), '400')
        self.assertEqual(outcome.get_attribute('data-state'), 'error')
        self.assertEqual(css(outcome, '.answer-message').text, 'value is nested too deeply')

    def test_6_a_burst_keeps_the_newest_events_and_no_more(self):
        show_dock('events')
        puts = 1000  # two events each
        put_burst(host.address, puts)
        last = '{"data":{"n":%d}' % (puts - 1)

        def newest_on_top(d):
            rows = css_all(d, '#event-list li.event')
            return rows and any(r.get_attribute('data-name') == 'OnJsonApiEvent_workbench_burst' and
                                css(r, '.preview').text.startswith(last) for r in rows[:2])
        wait_for(driver, newest_on_top, message='the newest event is not on top')
        counts = driver.execute_script(
            'return [document.querySelectorAll("#event-list li").length,'
            ' document.getElementById("event-stats").textContent]')
        self.assertEqual(counts[0], MAX_EVENTS)
        self.assertIn('kept %d of %d' % (MAX_EVENTS, MAX_EVENTS), counts[1])
        # Filtered by name, only that name's events are shown.
        replace_text(css(driver, '#event-filter'), 'OnJsonApiEvent_workbench')
        wait_for(driver, lambda d: len(css_all(d, '#event-list li')) == MAX_EVENTS // 2)
        names = driver.execute_script(
            'return [...document.querySelectorAll("#event-list li")].map(li => li.dataset.name)')
        self.assertEqual(set(names), {'OnJsonApiEvent_workbench_burst'})
        replace_text(css(driver, '#event-filter'), '')

    def test_7_switching_the_service_off_in_place_empties_the_next_call(self):
        show('resources')
        card = css(driver, '.resource[data-uri="/qor-platform-config/v1/namespaces/Inventory"]')
        editor = css(card, 'textarea')
        config = json.loads(editor.get_attribute('value'))
        self.assertIs(config['Enabled'], True)
        config['Enabled'] = False
        replace_text(editor, json.dumps(config))
        outcome = css(card, '.outcome')
        css(card, 'button.save').click()
        wait_for(driver, lambda d: int(outcome.get_attribute('data-count')) > 0)
        self.assertEqual(outcome.get_attribute('data-status'), '200')

        # The plug-in learns of the change from an event delivered beside the
        # call: call again until it answers empty.
        card = function_card(INVENTORY)
        for _ in range(50):
            state, status, body = call(card, query='inventoryTypes.0=EMOTE&inventoryTypes.1=GEAR')
            self.assertEqual((state, status), ('ok', 200), body)
            if json.loads(body) == []:
                break
        self.assertEqual(json.loads(body), [])



def click(element):
    """Clicks an element after bringing it to the middle of the window, away
    from the sticky tab bar."""
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", element)
    element.click()


def page_ready(d):
    return d.find_element(By.TAG_NAME, 'body').get_attribute('data-ready') == 'true'


def open_page(d=None):
    d = d or driver
    d.get(host.url + '/')
    wait_for(d, page_ready, message='the page did not load')


def stream_clients():
    """How many connections the host's combined stream has now."""
    _, _, text = http(host.address, 'GET', '/metrics')
    return metric(text, 'qor_host_stream_clients{stream="combined"}') or 0


def greet(card, name='Ada', tone='Friendly'):
    """Calls the greeter from its card; returns (state, status, body, ms)."""
    replace_text(css(card, '[data-arg="name"]'), name)
    css(card, '[data-arg="tone"] option[value="%s"]' % tone).click()
    state, status, body = call(card)
    ms = float(css(card, '.answer .answer-head .muted').text.split()[0])
    return state, status, body, ms


class LayoutTest(unittest.TestCase):
    """The page from 360 px up: stacked when narrow, side by side when wide,
    nothing wider than the window. Screenshots for a reviewer (not compared)
    land in BUILD_DIR/browser-artifacts."""

    def tearDown(self):
        driver.set_window_size(1400, 1000)

    def test_every_width_shows_the_functions_and_scrolls(self):
        artifacts = os.path.join(BUILD_DIR, 'browser-artifacts')
        os.makedirs(artifacts, exist_ok=True)
        for width in (360, 390, 800, 1280):
            with self.subTest(width=width):
                driver.set_window_size(width, 900)
                wait_for(driver, lambda d: d.execute_script('return innerWidth') <= width)
                show('functions')
                function_card(GREETING)
                box = driver.execute_script("""
                    const rect = (s) => document.querySelector(s).getBoundingClientRect().toJSON();
                    return { inner: document.documentElement.clientWidth, innerHeight, pageWidth: document.documentElement.scrollWidth,
                             pageHeight: document.documentElement.scrollHeight,
                             main: rect('.main'), dock: rect('.dock'),
                             card: rect('[data-function="%s"]') };""" % GREETING)
                inner = box['inner']
                self.assertLessEqual(box['pageWidth'], inner, 'the page is wider than the window')
                self.assertGreaterEqual(box['card']['width'], min(inner, 1280) * 0.45)
                self.assertGreater(box['card']['height'], 150)
                if width < 1000:
                    # Stacked: the main area has its content's height, the dock follows.
                    self.assertGreaterEqual(box['main']['width'], inner - 1)
                    self.assertGreater(box['main']['height'], 600)
                    self.assertGreaterEqual(box['dock']['top'], box['main']['bottom'] - 1)
                    self.assertGreater(box['dock']['height'], 300)
                    self.assertGreater(box['pageHeight'], box['innerHeight'])
                    driver.execute_script('window.scrollTo(0, document.documentElement.scrollHeight)')
                    self.assertGreater(driver.execute_script('return scrollY'), 0)
                    driver.execute_script('window.scrollTo(0, 0)')
                else:
                    self.assertGreaterEqual(box['dock']['left'], box['main']['right'] - 1)
                    self.assertGreater(box['main']['width'], 600)
                    self.assertGreater(box['main']['height'], 700)
                if width != 360:
                    driver.save_screenshot(os.path.join(artifacts, 'workbench-%dpx.png' % width))


class StreamTest(unittest.TestCase):
    """One stream per page, shared by the page's tabs, given up while the
    page is away; the badge says what the stream does."""

    def test_1_the_badge_follows_the_stream_through_pagehide_and_pageshow(self):
        open_page()
        badge = css(driver, '#stream-state')
        wait_for(driver, lambda d: badge.get_attribute('data-state') == 'open')
        self.assertEqual(badge.text, 'events: live')
        wait_for(driver, lambda d: stream_clients() == 1, message='the page holds no stream')
        driver.execute_script("window.dispatchEvent(new PageTransitionEvent('pagehide', {persisted: true}))")
        self.assertEqual(badge.get_attribute('data-state'), 'paused')
        wait_for(driver, lambda d: stream_clients() == 0, message='the stream stayed open after pagehide')
        driver.execute_script("window.dispatchEvent(new PageTransitionEvent('pageshow', {persisted: true}))")
        wait_for(driver, lambda d: badge.get_attribute('data-state') == 'open')
        wait_for(driver, lambda d: stream_clients() == 1)

    def test_2_pages_left_for_another_do_not_hold_connections(self):
        # Page, /api, page again: the pages kept for the back button must not
        # hold their streams.
        for _ in range(4):
            open_page()
            driver.get(host.url + '/api')
        open_page()
        wait_for(driver, lambda d: stream_clients() <= 1, timeout=10,
                 message='pages left behind still hold streams')
        state, status, _, _ = greet(function_card(GREETING))
        self.assertEqual((state, status), ('ok', 200))

    def test_3_ten_tabs_do_not_delay_a_call(self):
        open_page()
        card = function_card(GREETING)
        alone = min(greet(card)[3] for _ in range(3))
        first = driver.current_window_handle
        try:
            for _ in range(9):
                driver.switch_to.new_window('tab')
                open_page()
            wait_for(driver, lambda d: css(d, '#stream-state').get_attribute('data-state') == 'open')
            # The tabs share one connection (a closed one leaves the host's
            # count at its next keep-alive write).
            wait_for(driver, lambda d: stream_clients() <= 1, timeout=5,
                     message='the tabs hold %s streams' % stream_clients())
            card = function_card(GREETING)
            # The quickest of three, as alone: a call waiting for a connection
            # waits every time, a busy machine only now and then.
            calls = [greet(card) for _ in range(3)]
            self.assertEqual({(state, status) for state, status, _, _ in calls}, {('ok', 200)})
            ms = min(c[3] for c in calls)
            self.assertLessEqual(ms, 2 * alone + 250, 'a call took %.1f ms with ten tabs, %.1f alone' % (ms, alone))
            # Events still reach every tab through the one that reads the stream.
            http(host.address, 'PUT', '/resources/workbench/tabs', '{"tabs":10}',
                 {'Content-Type': 'application/json'})
            wait_for(driver, lambda d: any(r.get_attribute('data-name') == 'OnJsonApiEvent_workbench_tabs'
                                           for r in css_all(d, '#event-list li.event')),
                     message='the event did not reach the last tab')
        finally:
            for handle in driver.window_handles:
                if handle != first:
                    driver.switch_to.window(handle)
                    driver.close()
            driver.switch_to.window(first)
        open_page()


class ResourceSaveTest(unittest.TestCase):
    """The host publishes a PUT's change before it answers it: a save must
    not be reported as a change made by someone else; a change made by
    someone else still is."""

    def test_own_saves_are_not_reported_as_changes_on_the_host(self):
        uri = '/workbench/own-save'
        http(host.address, 'PUT', '/resources' + uri, '{"n":0}', {'Content-Type': 'application/json'})
        show('resources')
        card = wait_for(driver, lambda d: css_all(d, '.resource[data-uri="%s"]' % uri))[0]
        # Answers to PUTs arrive late, as on a busy machine: the change event
        # is then always there first.
        driver.execute_script("""
            const original = window.fetch;
            window.fetch = async (url, options) => {
              const response = await original(url, options);
              if (options && options.method === 'PUT') await new Promise((r) => setTimeout(r, 400));
              return response;
            };""")
        try:
            editor = css(card, 'textarea')
            outcome = css(card, '.outcome')
            for n in (1, 2, 3):
                replace_text(editor, json.dumps({'n': n}))
                count = int(outcome.get_attribute('data-count'))
                css(card, 'button.save').click()
                wait_for(driver, lambda d: int(outcome.get_attribute('data-count')) > count)
                self.assertEqual(outcome.get_attribute('data-status'), '200')
                self.assertEqual(css(card, '.notice').text, '', 'save %d reported as a change on the host' % n)
                self.assertNotIn('dirty', card.get_attribute('class'))
            # Someone else's change while the card is being edited is reported.
            replace_text(editor, '{"n": "mine"}')
            http(host.address, 'PUT', '/resources' + uri, '{"n":"theirs"}', {'Content-Type': 'application/json'})
            wait_for(driver, lambda d: 'changed on the host' in css(card, '.notice').text)
        finally:
            driver.execute_script('location.reload()')
            wait_for(driver, page_ready)


class ArgumentFormTest(unittest.TestCase):
    def test_required_arguments_are_marked_offered_and_checked(self):
        card = function_card(GREETING)
        for name in ('name', 'tone'):
            label = css(card, '[data-arg-label="%s"]' % name)
            self.assertEqual(css(label, '.required-mark').get_attribute('title'), 'required')
            self.assertEqual(css(card, '[data-arg="%s"]' % name).get_attribute('aria-required'), 'true')
        tones = [o.get_attribute('value') for o in css_all(card, '[data-arg="tone"] option')]
        self.assertEqual(sorted(v for v in tones if v), ['Formal', 'Friendly', 'Plain'])
        replace_text(css(card, '[data-arg="name"]'), '')
        css(card, '[data-arg="tone"] option[value=""]').click()
        replace_text(css(card, 'input.query'), '')
        box = css(card, '.answer')
        count = int(box.get_attribute('data-count'))
        css(card, 'button.send').click()
        warning = wait_for(driver, lambda d: css(card, '.warning').is_displayed() and css(card, '.warning'))
        self.assertEqual([c.text for c in css_all(warning, 'code')], ['name', 'tone'])
        self.assertEqual(int(box.get_attribute('data-count')), count, 'sent without the required arguments')
        # Sent anyway, the plug-in's own answer shows.
        css(warning, 'button.send-anyway').click()
        state, status, _ = answer_after(box, count)
        self.assertEqual((state, status), ('error', 400))
        self.assertIn('name', css(card, '.answer .answer-message').text)
        state, status, body, _ = greet(card, 'Grace', 'Formal')
        self.assertEqual((state, status), ('ok', 200), body)
        self.assertEqual(json.loads(body)['tone'], 'Formal')
        self.assertFalse(css(card, '.warning').is_displayed())


class CurlTest(unittest.TestCase):
    def test_a_large_body_is_offered_as_a_file(self):
        show('resources')
        form = css(driver, '#resource-new')
        replace_text(css(form, '[name=uri]'), '/workbench/large')
        # A shell refuses one argument over 128 KiB ("Argument list too long").
        size = 300 * 1000
        driver.execute_script('arguments[0].value = JSON.stringify({text: "x".repeat(arguments[1])})',
                              css(form, '[name=value]'), size)
        outcome = css(form, '.outcome')
        count = int(outcome.get_attribute('data-count'))
        css(form, 'button[type=submit]').click()
        wait_for(driver, lambda d: int(outcome.get_attribute('data-count')) > count, timeout=30)
        self.assertEqual(outcome.get_attribute('data-status'), '201')
        command = css(outcome, '.curl code').text
        self.assertLess(len(command), 300, command[:300])
        self.assertTrue(command.endswith("-H 'Content-Type: application/json' --data-binary @body.json"), command)
        link = css(outcome, 'a.body-file')
        self.assertEqual(link.get_attribute('download'), 'body.json')
        length = driver.execute_async_script(
            'const done = arguments[arguments.length - 1];'
            'fetch(arguments[0]).then((r) => r.text()).then((t) => done(t.length), (e) => done(String(e)))',
            link.get_attribute('href'))
        self.assertEqual(length, size + len('{"text":""}'))
        # A small body stays on the command line.
        replace_text(css(form, '[name=value]'), '{"small": true}')
        count = int(outcome.get_attribute('data-count'))
        css(form, 'button[type=submit]').click()
        wait_for(driver, lambda d: int(outcome.get_attribute('data-count')) > count)
        self.assertIn("--data-binary '{\"small\": true}'", css(outcome, '.curl code').text)
        self.assertEqual(css_all(outcome, 'a.body-file'), [])


class SmallerDefectsTest(unittest.TestCase):
    def test_each_view_keeps_its_own_scroll_position(self):
        show('functions')
        for card in css_all(driver, 'details.function'):
            if card.get_attribute('open') is None:
                css(card, 'summary').click()
        scroller = css(driver, '.main')
        driver.execute_script('arguments[0].scrollTop = 400', scroller)
        self.assertEqual(driver.execute_script('return arguments[0].scrollTop', scroller), 400)
        show('types')
        self.assertEqual(driver.execute_script('return arguments[0].scrollTop', scroller), 0)
        show('functions')
        self.assertEqual(driver.execute_script('return arguments[0].scrollTop', scroller), 400)

    def test_declared_events_by_plugin_and_the_framework_once(self):
        show('types')
        sections = css_all(driver, '#declared-events .plugin-events')
        headings = [css(section, 'h3').text for section in sections]
        self.assertEqual(headings[:2], ['qor-inventory', 'qor-greeter'])
        self.assertTrue(headings[2].startswith('Framework events'), headings)
        names = [row.get_attribute('data-event') for row in css_all(driver, '#declared-events tr[data-event]')]
        self.assertEqual(names.count('OnJsonApiEvent'), 1, names)
        self.assertEqual(len(names), len(set(names)), names)
        greeter = [row.get_attribute('data-event') for row in css_all(sections[1], 'tr[data-event]')]
        self.assertEqual(greeter, ['OnQorGreeterGreeted'])

    def test_event_rows_show_the_payload_name_tooltips_and_open_from_the_keyboard(self):
        show_dock('events')
        uri = '/workbench/' + 'a-resource-with-a-rather-long-name-' * 3 + 'end'
        name = 'OnJsonApiEvent' + uri.replace('/', '_')
        http(host.address, 'PUT', '/resources' + uri, '{"k":"v"}', {'Content-Type': 'application/json'})
        row = wait_for(driver, lambda d: [r for r in css_all(d, '#event-list li.event')
                                          if r.get_attribute('data-name') == name][:1])[0]
        self.assertEqual(css(row, '.name').get_attribute('title'), name)
        preview = css(row, '.preview').text
        self.assertTrue(preview.startswith('{"data":{"k":"v"},"eventType":"Create"'), preview)
        self.assertEqual(css(row, '.preview').get_attribute('title'), preview)
        driver.execute_script('arguments[0].focus()', row)
        row.send_keys(Keys.ENTER)
        detail = json.loads(wait_for(driver, lambda d: css_all(row, '.detail pre'))[0].text)
        self.assertEqual(detail['payload']['uri'], uri)
        self.assertEqual(row.get_attribute('aria-expanded'), 'true')
        row.send_keys(Keys.ENTER)
        wait_for(driver, lambda d: not css_all(row, '.detail'))


class ExplorerTest(unittest.TestCase):
    """What users of API explorers expect: permalinks, the last arguments
    kept, a history with replay, the raw answer and a folding tree, tabs and
    cards driven from the keyboard."""

    def test_1_permalink_last_arguments_and_history_survive_a_reload(self):
        open_page()
        card = function_card(GREETING)
        # The details element's toggle event, which sets the address, comes
        # in a task of its own after the click.
        wait_for(driver, lambda d: d.execute_script('return location.hash') == '#functions/' + GREETING,
                 message='opening the card did not make the address its permalink')
        state, status, _, _ = greet(card, 'Lovelace', 'Formal')
        self.assertEqual((state, status), ('ok', 200))
        driver.refresh()
        wait_for(driver, page_ready)
        card = css(driver, '[data-function="%s"]' % GREETING)
        self.assertIsNotNone(card.get_attribute('open'), 'the permalink did not open the card')
        self.assertEqual(css(card, '[data-arg="name"]').get_attribute('value'), 'Lovelace')
        self.assertEqual(css(card, '[data-arg="tone"]').get_attribute('value'), 'Formal')
        self.assertEqual(css(card, 'input.query').get_attribute('value'), 'name=Lovelace&tone=Formal')
        # The call is in the history; replaying it answers in the card.
        history = css(driver, '#history')
        click(css(history, 'summary'))
        entry = css(history, 'li.history-entry')
        self.assertEqual(css(entry, '.target').text, 'GET /qor-greeter/v1/greeting?name=Lovelace&tone=Formal')
        before = len(css_all(history, 'li.history-entry'))
        box = css(card, '.answer')
        count = int(box.get_attribute('data-count'))
        click(css(entry, 'button.replay'))
        state, status, body = answer_after(box, count)
        self.assertEqual((state, status), ('ok', 200))
        self.assertEqual(json.loads(body)['text'], 'Good day, Lovelace.')
        wait_for(driver, lambda d: len(css_all(history, 'li.history-entry')) == before + 1)

    def test_2_raw_view_and_tree_of_an_answer(self):
        card = function_card(GREETING)
        state, _, _, _ = greet(card, 'Ada', 'Plain')
        self.assertEqual(state, 'ok')
        css(card, '.answer button.raw-toggle').click()
        raw = css(card, '.answer pre.raw').text
        self.assertTrue(raw.startswith('HTTP/1.1 200 OK\n'), raw)
        self.assertRegex(raw, r'\nx-qor-host-run: [0-9a-f]{16}\n')
        self.assertIn('"tone":"Plain"', raw)
        css(card, '.answer button.tree-toggle').click()
        tree = css(card, '.answer .json-tree')
        self.assertFalse(css(card, '.answer .answer-body').is_displayed())
        top = css(tree, 'details.tree-node')
        self.assertIn('3 members', css(top, 'summary').text)
        self.assertIn('"Hello, Ada."', tree.text)
        css(top, 'summary').click()
        self.assertIsNone(top.get_attribute('open'))

    def test_3_tabs_and_cards_from_the_keyboard(self):
        show('functions')
        tab = css(driver, '#main-tabs a[data-view="functions"]')
        self.assertEqual(tab.get_attribute('aria-selected'), 'true')
        driver.execute_script('arguments[0].focus()', tab)
        tab.send_keys(Keys.ARROW_RIGHT)
        wait_for(driver, lambda d: css(d, '#view-types').is_displayed())
        self.assertEqual(css(driver, '#main-tabs a[data-view="types"]').get_attribute('aria-selected'), 'true')
        self.assertEqual(driver.switch_to.active_element.get_attribute('data-view'), 'types')
        driver.switch_to.active_element.send_keys(Keys.ARROW_LEFT)
        wait_for(driver, lambda d: css(d, '#view-functions').is_displayed())
        # Enter in a field sends; Escape closes the card.
        card = function_card(GREETING)
        box = css(card, '.answer')
        count = int(box.get_attribute('data-count'))
        field = css(card, '[data-arg="name"]')
        replace_text(field, 'Keys')
        field.send_keys(Keys.ENTER)
        state, status, body = answer_after(box, count)
        self.assertEqual((state, status), ('ok', 200), body)
        field.send_keys(Keys.ESCAPE)
        wait_for(driver, lambda d: card.get_attribute('open') is None)


class RestartTest(unittest.TestCase):
    """Runs last: the host is stopped and started again on the same port."""

    def test_a_restarted_host_is_noticed_and_read_again(self):
        global host
        uri = '/workbench/before-restart'
        http(host.address, 'PUT', '/resources' + uri, '{}', {'Content-Type': 'application/json'})
        show('resources')
        wait_for(driver, lambda d: css_all(d, '.resource[data-uri="%s"]' % uri))
        badge = css(driver, '#stream-state')
        wait_for(driver, lambda d: badge.get_attribute('data-state') == 'open')
        port = host.address[1]
        host.stop()
        wait_for(driver, lambda d: badge.get_attribute('data-state') == 'closed',
                 message='the badge did not notice the stream end')
        self.assertNotEqual(badge.text, 'events: live')
        host = ExampleHost(BUILD_DIR, port)
        notice = wait_for(driver, lambda d: css(d, '#host-notice').is_displayed() and css(d, '#host-notice'),
                          message='the restart went unnoticed')
        self.assertIn('The host restarted', notice.text)
        wait_for(driver, page_ready)
        wait_for(driver, lambda d: badge.get_attribute('data-state') == 'open')
        self.assertEqual(css_all(driver, '.resource[data-uri="%s"]' % uri), [], 'a reset resource is still shown')
        self.assertTrue(css_all(driver, '.resource[data-uri="/qor-platform-config/v1/namespaces/Inventory"]'))
        state, status, _, _ = greet(function_card(GREETING))
        self.assertEqual((state, status), ('ok', 200))


def load_tests(loader, tests, pattern):
    # In this order: the first class's tests build on each other, and the
    # restart comes last.
    suite = unittest.TestSuite()
    for case in (WorkbenchTest, LayoutTest, StreamTest, ResourceSaveTest, ArgumentFormTest, CurlTest,
                 SmallerDefectsTest, ExplorerTest, RestartTest):
        suite.addTests(loader.loadTestsFromTestCase(case))
    return suite

if __name__ == '__main__':
    if len(sys.argv) < 2:
        sys.exit('usage: workbench_test.py BUILD_DIR')
    BUILD_DIR = sys.argv.pop(1)
    result = unittest.main(verbosity=2, exit=False).result
    failed = len(result.failures) + len(result.errors)
    # A failed module set-up counts as one failure and runs no test.
    print('browser: %d passed, %d failed' % (max(result.testsRun - failed, 0), failed))
    sys.exit(1 if failed or not result.wasSuccessful() else 0)
