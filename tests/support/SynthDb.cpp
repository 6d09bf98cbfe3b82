// placeholder, replaced by the synthetic database builder
