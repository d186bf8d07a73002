"""Headless Chromium driven by Selenium (Debian's chromium, chromium-driver
and python3-selenium) against the console of the real program."""

import os
import shutil
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions as ready
from selenium.webdriver.support.ui import WebDriverWait

DESKTOP = (1280, 900)
PHONE = (390, 844)


def start_browser(size=DESKTOP):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--no-first-run", "--disable-extensions", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-proxy-server",
                     "--window-size=%d,%d" % size, "--force-device-scale-factor=1"):
        options.add_argument(argument)
    # The server's own pair is self-signed; the API tests verify it.
    options.accept_insecure_certs = True
    profile = tempfile.mkdtemp(prefix="zdchromium-")
    options.add_argument("--user-data-dir=" + profile)
    service = Service(shutil.which("chromedriver") or "/usr/bin/chromedriver", log_path=os.devnull)
    driver = webdriver.Chrome(service=service, options=options)
    driver.profile_folder = profile
    return driver


def stop_browser(driver):
    profile = getattr(driver, "profile_folder", None)
    driver.quit()
    if profile:
        shutil.rmtree(profile, ignore_errors=True)


def wait(driver, condition, timeout=15):
    return WebDriverWait(driver, timeout).until(condition)


def visible(driver, css, timeout=15):
    return wait(driver, ready.visibility_of_element_located((By.CSS_SELECTOR, css)), timeout)


def text_in(driver, css, text, timeout=15):
    return wait(driver, ready.text_to_be_present_in_element((By.CSS_SELECTOR, css), text), timeout)
