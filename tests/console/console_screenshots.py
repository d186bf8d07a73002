"""Pictures of the console's pages for the README: a copy of the demo
installation with two accounts, a presenter connected, the pages in
headless Chromium at a desktop's and a phone's width.

    console_screenshots.py FOLDER"""

import os
import sys
import time

from selenium.webdriver.common.by import By

from browser_support import DESKTOP, PHONE, start_browser, stop_browser, visible, wait
from console_support import Installation, Presenter, Server

MASTER = "Pictures-1"


def main(folder):
    os.makedirs(folder, exist_ok=True)
    installation = Installation()
    installation.add_account("anna", "anna", "--name", "Morning show", "--allow", "fullInsert,limitVT",
                             "--hours", "mon-fri 05-11", "--categories", "Rock;Pop;Jazz")
    server = Server(installation)
    driver = start_browser()
    presenter = None
    try:
        admin = server.client()
        admin.put("/api/v1/settings", {"masterPassword": MASTER})
        presenter = Presenter(server.port, "anna", "anna")
        Presenter(server.port, "mallory", "guess", source="127.0.0.5").close()
        url = "https://127.0.0.1:%d/" % server.admin_port
        driver.get(url)
        visible(driver, "#sign-in-password").send_keys(MASTER)
        driver.find_element(By.CSS_SELECTOR, "#sign-in-form button[type=submit]").click()
        visible(driver, "#connected li")
        time.sleep(0.5)
        driver.save_screenshot(os.path.join(folder, "console-options.png"))
        driver.get(url + "#users")
        visible(driver, "#user-list li")
        for item in driver.find_elements(By.CSS_SELECTOR, "#user-list li"):
            if item.text == "anna":
                item.click()
                break
        wait(driver, lambda d: d.find_element(By.CSS_SELECTOR, "#user-form input[name=login]").get_attribute("value") == "anna")
        time.sleep(0.3)
        driver.save_screenshot(os.path.join(folder, "console-users.png"))
        driver.get(url + "#about")
        visible(driver, "#about dd")
        driver.save_screenshot(os.path.join(folder, "console-about.png"))
        driver.set_window_size(*PHONE)
        driver.get(url + "#users")
        visible(driver, "#user-list li")
        time.sleep(0.3)
        driver.save_screenshot(os.path.join(folder, "console-phone.png"))
        driver.set_window_size(*DESKTOP)
    finally:
        if presenter:
            presenter.close()
        stop_browser(driver)
        server.stop()
        installation.remove()
    print("console pictures written to " + folder)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "docs")
