"""The console's pages in a real headless Chromium against the real
program: the master-password flow, an account added with painted hours and
picked categories that a presenter then logs in with, "Disconnect" on a
connected presenter, a log line arriving live, and the phone width."""

import time
import unittest

from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

from browser_support import PHONE, start_browser, stop_browser, text_in, visible, wait
from console_support import Installation, Presenter, Server
from test_admin_api import settings_lines

MASTER = "Br0wser-Pass"


class ConsolePages(unittest.TestCase):
    """One server and one browser; the tests run in name order, each
    building on the state the one before left (a master password is set by
    the first)."""

    @classmethod
    def setUpClass(cls):
        cls.installation = Installation()
        cls.server = Server(cls.installation)
        cls.url = "https://127.0.0.1:%d/" % cls.server.admin_port
        cls.driver = start_browser()

    @classmethod
    def tearDownClass(cls):
        stop_browser(cls.driver)
        cls.server.stop()
        cls.installation.remove()

    def css(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def sign_in(self, password):
        field = visible(self.driver, "#sign-in-password")
        field.clear()
        field.send_keys(password)
        self.css("#sign-in-form button[type=submit]").click()

    def test_1_the_master_password_is_asked_for_then_needed(self):
        d = self.driver
        d.get(self.url)
        visible(d, "#set-master")  # the first page asks for one
        self.css("#first-master").send_keys(MASTER)
        self.css("#set-master-form button[type=submit]").click()
        wait(d, lambda _: not self.css("#set-master").is_displayed())
        visible(d, "#sign-out").click()
        self.sign_in("wrong")
        text_in(d, "#sign-in-error", "Wrong master password")
        self.sign_in(MASTER)
        visible(d, "#settings-form")
        self.assertNotIn(MASTER, d.page_source)
        cookies = {cookie["name"]: cookie for cookie in d.get_cookies()}
        self.assertTrue(cookies["zdadmin"]["httpOnly"] and cookies["zdadmin"]["secure"])
        self.assertEqual(cookies["zdadmin"]["sameSite"], "Strict")

    def test_2_an_account_with_painted_hours_and_picked_categories_reaches_a_presenter(self):
        d = self.driver
        d.get(self.url + "#users")
        field = visible(d, "#new-user")
        field.send_keys("anna")
        self.css("#add-user").click()
        wait(d, lambda _: self.css("#user-form input[name=login]").get_attribute("value") == "anna")
        self.css("#user-form input[name=password]").send_keys("pw")
        painted = "return [...document.querySelectorAll('#hours td.on')].map(td => td.dataset.hour).join(',')"
        self.css("#deselect-all").click()
        wait(d, lambda _: d.execute_script(painted) == "")
        self.css("#hours tbody tr[data-day='0'] input").click()  # Monday
        wait(d, lambda _: "off" not in self.css("#hours tbody tr[data-day='0']").get_attribute("class"))
        self.css("#user-form input[name=fullInsert]").click()
        first = self.css("#hours tbody tr[data-day='0'] td[data-hour='6']")
        last = self.css("#hours tbody tr[data-day='0'] td[data-hour='9']")
        ActionChains(d).move_to_element(first).pause(0.1).click_and_hold().pause(0.1).move_to_element(last) \
            .pause(0.1).release().perform()
        wait(d, lambda _: d.execute_script(painted) == "6,7,8,9")
        # Tuesday is off: a drag over it paints nothing.
        tuesday = self.css("#hours tbody tr[data-day='1'] td[data-hour='3']")
        ActionChains(d).click_and_hold(tuesday).release().perform()
        self.css("#pick-categories").click()
        visible(d, "#picker")
        self.css("#picker-all").click()  # untick every name
        for label in d.find_elements(By.CSS_SELECTOR, "#picker-names label"):
            if label.text in ("Rock", "Jazz"):
                label.click()
        self.css("#picker-ok").click()
        wait(d, lambda _: self.css("#categories-text").get_attribute("value") == "Rock;Jazz")
        self.css("#user-form button[type=submit]").click()
        text_in(d, "#user-state", "Saved")

        admin = self.server.client()
        admin.sign_in(MASTER)
        anna = admin.get("/api/v1/accounts/anna").json()
        permissions, hours = settings_lines(self.server.port, "anna", "pw")
        self.assertEqual(hours, ["000000111100000000000000"] + ["0" * 24] * 6, anna)
        self.assertEqual(permissions[0], "1")  # Full Insertion and Editing
        self.assertEqual((anna["categories"], anna["excludeCategories"]), (["Rock", "Jazz"], False))

    def test_3_a_presenter_is_disconnected_and_log_lines_arrive_live(self):
        d = self.driver
        d.get(self.url + "#options")
        visible(d, "#settings-form")
        Presenter(self.server.port, "nobody-here", "x", source="127.0.0.7").close()
        text_in(d, "#log", "nobody-here")
        presenter = Presenter(self.server.port, "demo", "demo")
        try:
            self.assertEqual(presenter.reply, "OK")
            button = visible(d, "#connected li button")
            self.assertIn("demo", self.css("#connected li").text)
            button.click()
            self.assertTrue(presenter.closed_by_server())
            visible(d, "#nobody")
        finally:
            presenter.close()

    def test_4_the_pages_fit_a_phone(self):
        d = self.driver
        d.set_window_size(*PHONE)
        try:
            for page in ("options", "users", "about"):
                d.get(self.url + "#" + page)
                visible(d, "#page-" + page)
                time.sleep(0.3)
                width = d.execute_script("return document.documentElement.scrollWidth")
                inner = d.execute_script("return window.innerWidth")
                self.assertLessEqual(width, inner, page)
        finally:
            d.set_window_size(1280, 900)


if __name__ == "__main__":
    unittest.main()
